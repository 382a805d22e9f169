/*
 * Builds the window-test fixture: a folder (temporary unless one is given), an optional Orvane.ini
 * inside it, the dialog script, then the application and the window. Teardown undoes this in
 * reverse order.
 */
#include "Janela.h"

#include <QFile>

namespace orv::teste {

TJanelaTeste::TJanelaTeste(const std::string& ini, const std::string& pasta) {
    fPasta = pasta.empty() ? fTemp.path().toStdString() + "/" : pasta;
    if (!ini.empty()) {
        QFile f(QString::fromStdString(fPasta + "Orvane.ini"));
        f.open(QIODevice::WriteOnly);
        f.write(ini.data(), static_cast<qint64>(ini.size()));
    }
    TDialogosQt::setRoteiro(&roteiro);
    app = std::make_unique<TAplicacao>(fPasta, dialogos);
    janela = std::make_unique<TfrOrvane>(*app);
}

TJanelaTeste::~TJanelaTeste() {
    janela.reset();
    app.reset();
    TDialogosQt::setRoteiro(nullptr);
}

} // namespace orv::teste
