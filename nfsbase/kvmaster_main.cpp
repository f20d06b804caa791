// kvmaster: the NFS client's control daemon.
#include "nfsbase/daemon.h"

int main(int argc, char** argv) { daemon_main(argc, argv); }
