// kvsetupfe: the installation engine behind the scripted front end of the
// tests (script_fe.h), as a program of the system like kvsetupt.
#include "engine/setup.h"
#include "script_fe.h"

int main(int argc, char** argv) {
  setupfe::load_from_environment();
  setup_main(argc, argv);
}
