/*
 * Sets a serial line to 9600 baud, eight data bits, no parity and one stop bit.
 */
#include <termios.h>

#include "qvel/disk.h"

extern "C" int QVELUartSetup(int fd) {
    if (fd < 0) return -1;
    struct termios tio;
    if (tcgetattr(fd, &tio) != 0) return -1;
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    // CSIZE covers the whole size field, so it is cleared before CS8 is set.
    tio.c_cflag &= ~(PARENB | CSTOPB | CSIZE | CRTSCTS);
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    tio.c_lflag = 0;  // raw: no canonical input, echo or signals
    if (tcsetattr(fd, TCSANOW, &tio) != 0) return -1;
    return 0;
}
