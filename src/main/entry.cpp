#include <string>
#include <vector>

#include "main/start.h"

int main(int argc, char** argv) {
  zelvo::shell_main(std::vector<std::string>(argv, argv + argc));
}
