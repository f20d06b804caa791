// kvmaster: the NFS client's control daemon.
#include "kvmaster/daemon.h"

int main(int argc, char** argv) { daemon_main(argc, argv); }
