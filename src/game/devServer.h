// The development command server's hooks; nothing starts the server.
#pragma once

void init_dev_server();
void update_dev_server();
void close_dev_server();
