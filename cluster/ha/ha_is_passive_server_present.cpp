#include "ha_internal.hpp"

int HAIsPassiveServerPresent(void) {
    switch (HAGetClusterState()) {
    case 1:  // both hosts online
    case 2:  // two known hosts in any other combination
        return 1;
    case 5:  // one host online, the other not configured
        return 0;
    default:
        return -1;
    }
}
