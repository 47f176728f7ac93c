// Korvana: the archive viewer.
#include "ui/viewer_app.h"

int main(int argc, char** argv) {
    return korvana::ui::runViewer(argc, argv);
}
