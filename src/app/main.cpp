// The program without the window: it only runs headless.
#include "app/SemJanela.h"

#include <iostream>

int main(int argc, char** argv) {
    if (!orv::pedeSemJanela(argc, argv)) {
        std::cerr << "Orvane 1.0.012: esta versão foi construída sem a janela; use --sem-janela.\n";
        return 2;
    }
    return orv::executarSemJanela(argc, argv);
}
