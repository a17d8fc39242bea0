/*
 * Fetches a service's merged configuration object and hands key and buffer to StringMember, whose
 * result is returned unchanged; a bad argument or a missing object gives -1.
 */
#include "service_internal.hpp"

extern "C" int QVELServiceCfgStringValueGet(const char *szServ, const char *szKey, char *szBuf, int cbBuf) {
    QVEL_SVC_CHECK_ARG(nullptr != szServ, "((void *)0) != szServ", -1);
    QVEL_SVC_CHECK_ARG(nullptr != szKey, "((void *)0) != szKey", -1);
    QVEL_SVC_CHECK_ARG(nullptr != szBuf, "((void *)0) != szBuf", -1);
    QVEL_SVC_CHECK_ARG(0 < cbBuf, "0 < cbBuf", -1);
    qvel::service::JsonPtr merged(QVELServiceCfgRootObjectMergedGet(szServ));
    if (!merged) return -1;
    return qvel::service::StringMember(merged.get(), szKey, szBuf, cbBuf);
}
