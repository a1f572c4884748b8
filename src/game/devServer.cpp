// The three hooks of the development command server are empty by design.
#include "game/devServer.h"

void init_dev_server() {}
void update_dev_server() {}
void close_dev_server() {}
