// No block-I/O daemon is started yet: reads and writes have no parallel path.
#include "nfsbase/daemon.h"

void BiodStart() {}
void kill_biods() {}
