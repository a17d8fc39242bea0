/* Basic types shared by every part of the system. */
#ifndef QVEL_TYPES_H
#define QVEL_TYPES_H

/* The result of every predicate. */
typedef int BOOL;

#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif

#endif
