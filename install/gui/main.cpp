// kvsetup: the installation engine with the graphical front end.
#include "engine/setup.h"

int main(int argc, char** argv) { setup_main(argc, argv); }
