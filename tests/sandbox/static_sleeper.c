/* Statically linked, so the preloaded sleep seam cannot reach it: its sleeps
   must still be faked (by the seccomp filter of appliance-run). */
#include <stdio.h>
#include <time.h>
#include <unistd.h>

int main(void) {
    struct timespec half = {0, 500000000L};
    sleep(3);
    nanosleep(&half, NULL);
    puts("awake");
    return 0;
}
