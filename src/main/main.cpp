// Sorvel desktop entry point.
#include <cstdio>

int main() {
  std::fputs("Failed to create native application window: the desktop shell is not built yet\n", stderr);
  return 1;
}
