#pragma once
// Portuguese captions for every standard dialog of the program and of Qt: the button texts Qt
// takes from its platform theme, and the four dialog titles. Installed once at start, before any
// window exists, and kept until the process ends.

#include <QString>
#include <QTranslator>

namespace orv {

enum class TTipoDialogo;

class TTraducao : public QTranslator {
    Q_OBJECT
public:
    explicit TTraducao(QObject* parent = nullptr);

    // Installs the captions in the running application (once; later calls do nothing).
    void ChangeValues();

    QString translate(const char* context, const char* sourceText,
                      const char* disambiguation = nullptr, int n = -1) const override;
    bool isEmpty() const override { return false; }

private:
    bool fInstalada = false;
};

// The window title of a dialog of the given kind, translated when TTraducao is installed:
// "Erro", "Atenção", and "Information"/"Confirm" as they are; a plain message box takes the
// program's name.
QString tituloDialogo(TTipoDialogo tipo);

} // namespace orv
