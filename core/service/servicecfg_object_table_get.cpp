/*
 * Gives C callers the constant kind table, which they must not free.
 */
#include "service_internal.hpp"

extern "C" const SERVICE_CFG_OBJECT *QVELServiceCfgObjectTableGet(void) { return qvel::service::KindTable(); }
