// kvsetupt: the installation engine with the full-screen text front end.
#include "engine/setup.h"

int main(int argc, char** argv) { setup_main(argc, argv); }
