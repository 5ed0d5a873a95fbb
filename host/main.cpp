#include "host/src/host_window.h"

#include <QApplication>

int main(int argc, char **argv) {
    QApplication qt(argc, argv);
    return wirrel::runHost(qt);
}
