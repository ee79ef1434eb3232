#include "dispatch/src/main.hpp"
#include "gameserver/src/main.hpp"

int main() { return 0; }
