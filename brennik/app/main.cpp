// Brennik, the collector. For now the program runs headless (see app/headless_u.h).
#include "app/headless_u.h"

int main(int argc, char** argv) {
    return brennik::app::runHeadless(argc, argv);
}
