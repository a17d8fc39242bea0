/* Service configurations: one JSON root object per service in up to three
 * layers (default, override, runtime), validated, merged and written back.
 *
 * Every json_object handed out here is a new reference that the caller
 * releases with json_object_put (json-c). Failures record the last error
 * (qvel/error.h). */
#ifndef QVEL_SERVICE_H
#define QVEL_SERVICE_H

#include "qvel/szlist.h"
#include "qvel/types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct json_object;

/* Configuration layers; a change of a list goes to the layer of its kind. */
#define QVEL_SERVICE_CFG_DEFAULT 0
#define QVEL_SERVICE_CFG_OVERRIDE 1
#define QVEL_SERVICE_CFG_RUNTIME 2

#define QVEL_SERVICE_CFG_DEFAULT_DIR "/usr/qvel/etc/qvelservice.d"
#define QVEL_SERVICE_CFG_OVERRIDE_DIR "/usr/qvel/etc/qvelservice.override"
#define QVEL_SERVICE_CFG_RUNTIME_DIR "/run/qvelservice/service"
/* Where listing the services moves default files that fail validation. */
#define QVEL_SERVICE_CFG_ERROR_DIR "/usr/qvel/etc/qvelservice.d/error"

/* Kind bits of the string lists a service keeps. */
#define QVEL_SERVICE_CFG_VOLUME 0x001
#define QVEL_SERVICE_CFG_SHARE 0x002
#define QVEL_SERVICE_CFG_UPSTART 0x004
#define QVEL_SERVICE_CFG_SYSV 0x008
#define QVEL_SERVICE_CFG_REQUIRED_SERVICE 0x010
#define QVEL_SERVICE_CFG_CONFLICT_SERVICE 0x020
#define QVEL_SERVICE_CFG_FIREWALL_SECTION 0x040
#define QVEL_SERVICE_CFG_CUSTOM 0x080
#define QVEL_SERVICE_CFG_REQUEST_SERVICE 0x100

/* Run states of QVELServiceCfgServiceRunkeyGet. */
#define QVEL_SERVICE_RUNKEY_START 1
#define QVEL_SERVICE_RUNKEY_STOP 2
#define QVEL_SERVICE_RUNKEY_PAUSE 3

/* One row of the kind table; the table ends with a row whose szKey is null. */
typedef struct _SERVICE_CFG_OBJECT {
    unsigned int kind;    /* one QVEL_SERVICE_CFG_* kind bit */
    const char *szKey;    /* key of the array */
    const char *szHolder; /* member of the root that holds the key; null: the root */
    int layer;            /* layer a change is written to */
} SERVICE_CFG_OBJECT, *PSERVICE_CFG_OBJECT;

/* The layer's path of the service into the buffer; 0 or -1. */
int QVELServiceCfgConfigPathGet(int layer, const char *szServ, char *szPath, int cbPath);
/* 0 when the file is a valid default configuration; -1 (ERR_BAD_PARAMETERS,
 * ERR_FILE_NOT_FOUND, ERR_SYS_UNKNOWN for a read failure, ERR_FORMAT_ERROR). */
int QVELServiceCfgValidate(const char *szPath);
/* The layer's root object; a missing or unparsable upper layer reads as an
 * empty object; null on failure. */
struct json_object *QVELServiceCfgRootObjectGet(const char *szServ, int layer);
/* The default object with the override's and runtime's top-level members put
 * in place; null when the default layer is missing or invalid. */
struct json_object *QVELServiceCfgRootObjectMergedGet(const char *szServ);
/* Replaces the destination's top-level members by each of the source's. */
void QVELServiceCfgObjectMerge(struct json_object *pSrc, struct json_object *pDst);
/* Writes the object as pretty-printed JSON in place of the file (mode 0644),
 * creating the parent directories; 0 or -1. */
int QVELServiceCfgRootObjectWrite(const char *szPath, struct json_object *pObj);
int QVELServiceCfgRootObjectSet(const char *szService, struct json_object *pObj, int layer);
/* 1 with the merged top-level string copied (cut to the buffer), 0 when the
 * key is absent, -1 on failure (ERR_FORMAT_ERROR: not a string). */
int QVELServiceCfgStringValueGet(const char *szServ, const char *szKey, char *szBuf, int cbBuf);
int QVELServiceCfgServiceRunkeyGet(const char *szServ, int *pRunKey);
BOOL QVELServiceIsEnabled(const char *szServ);
BOOL QVELServiceIsPackage(const char *szServ);
/* Appends the full paths of the valid default files; invalid ones are moved
 * into the error directory. 0 or -1. */
int QVELServiceCfgEnum(PQLIBSZLIST *ppList);
/* Appends the names of the services with a valid default file; 0 or -1. */
int QVELServiceEnum(PQLIBSZLIST *ppList);
const SERVICE_CFG_OBJECT *QVELServiceCfgObjectTableGet(void);
/* Appends each string of the array under the key not in the list yet; the
 * list's item count, 0 when there is no such array, -1 on failure. */
int QVELServiceCfgListGetFromArray(struct json_object *pObj, const char *szKey, PQLIBSZLIST *ppList);
/* Appends the strings of the kind's list in the merged view; 0 or -1. */
int QVELServiceCfgConfigInfoGet(const char *szServ, unsigned int kind, PQLIBSZLIST *ppList);
/* Replaces the kind's list in its layer (null or empty list: removes it);
 * a layer file that cannot be read or parsed is kept and the call fails. */
int QVELServiceCfgConfigInfoSet(const char *szServ, unsigned int kind, PQLIBSZLIST pList);

#ifdef __cplusplus
}
#endif

#endif /* QVEL_SERVICE_H */
