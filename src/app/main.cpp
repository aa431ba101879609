#include "lib/run.h"

int main() {
    halvorin::run();
    return 0;
}
