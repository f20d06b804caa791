// kvtuner: the TCP/IP configuration notebook.
#include "tuner.h"

int main() { return kvtuner_main(); }
