// kvsetupt: the installation engine with a front end of text windows.
#include "engine/setup.h"

int main(int argc, char** argv) { setup_main(argc, argv); }
