// Orvane: the monitoring window, or with --sem-janela the headless run.

#include "app/Aplicacao.h"
#include "app/OperacoesFiscais.h"
#include "app/SemJanela.h"
#include "app/Trabalhadores.h"
#include "gui/Dialogos.h"
#include "gui/FrOrvane.h"
#include "gui/Traducao.h"

#include <QApplication>
#include <QDir>

#include <cstring>

namespace {

// The program folder, or the one given with --pasta (a second installation on one machine).
std::string pastaPrograma(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--pasta") == 0)
            return QDir(QString::fromLocal8Bit(argv[i + 1])).absolutePath().toStdString();
    return QCoreApplication::applicationDirPath().toStdString();
}

} // namespace

int main(int argc, char** argv) {
    if (orv::pedeSemJanela(argc, argv)) return orv::executarSemJanela(argc, argv);

    QApplication aplicacao(argc, argv);
    // The Portuguese captions come before any dialog can open.
    orv::TTraducao traducao;
    traducao.ChangeValues();
    QApplication::setApplicationName(QStringLiteral("Orvane"));

    orv::TDialogosQt dialogos;
    orv::TAplicacao app(pastaPrograma(argc, argv), dialogos);
    app.setOperacoes(orv::operacoesFiscais());
    orv::instalarTrabalhadores(app);
    orv::TfrOrvane janela(app);
    janela.show();
    return aplicacao.exec();
}
