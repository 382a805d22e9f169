#pragma once
// What the window tests share: a program folder of their own, the real shell over it with the
// dialogs answered from a script, and the window bound to it.

#include "app/Aplicacao.h"
#include "gui/Dialogos.h"
#include "gui/FrOrvane.h"

#include <QTemporaryDir>

#include <memory>
#include <string>

namespace orv::teste {

class TJanelaTeste {
public:
    // `ini`: the text of Orvane.ini (empty: no file).
    explicit TJanelaTeste(const std::string& ini = {}, const std::string& pasta = {});
    ~TJanelaTeste();

    std::string pastaBase() const { return fPasta; }
    TRoteiroDialogos roteiro;
    TDialogosQt dialogos;
    std::unique_ptr<TAplicacao> app;
    std::unique_ptr<TfrOrvane> janela;

    // A child of the window by its component name (fails the test when missing).
    template <class T = QWidget> T* componente(const char* nome) const {
        return janela->findChild<T*>(QString::fromLatin1(nome));
    }

private:
    QTemporaryDir fTemp;
    std::string fPasta;
};

} // namespace orv::teste
