// Linux entry point: joins the arguments into one command line, as Windows hands it over.
#include <string>

#include "app/shell.h"

int main(int argc, char** argv) {
    std::string cmd;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) cmd += ' ';
        cmd += argv[i];
    }
    return appMain(cmd);
}
