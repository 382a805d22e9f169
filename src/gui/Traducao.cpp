/*
 * A QTranslator that answers only for Qt's theme contexts and this program's dialog-title context.
 * It maps each listed English text to its caption by exact string comparison. Every other lookup
 * returns an empty string, which tells Qt to keep the source text. ChangeValues installs it once.
 * tituloDialogo asks QCoreApplication::translate in the same title context, so the titles come out
 * translated only while this translator is installed.
 */
#include "gui/Traducao.h"

#include "fiscal/Ambiente.h"

#include <QCoreApplication>

#include <cstring>

namespace orv {

namespace {

// The context of the dialog titles; the English texts are the untranslated ones.
constexpr const char* kContextoTitulos = "orv::TDialogos";

// One source text and the caption that replaces it.
struct TTroca {
    const char* de;
    const char* para;
};

// Button texts as Qt's themes word them (with and without the accelerator mark, since the
// themes differ), and the dialog titles.
constexpr TTroca kTrocas[] = {
    {"&Yes", "&Sim"},
    {"Warning", "Atenção"},
    {"Error", "Erro"},
    {"Information", "Information"},
    {"Confirm", "Confirm"},
    {"&No", "&Não"},
    {"OK", "OK"},
    {"&OK", "OK"},
    {"Cancel", "Cancelar"},
    {"&Cancel", "Cancelar"},
    {"&Help", "&Ajuda"},
    {"Help", "&Ajuda"},
    {"&Abort", "&Abortar"},
    {"Abort", "&Abortar"},
    {"&Retry", "&Repetir"},
    {"Retry", "&Repetir"},
    {"&Ignore", "&Ignorar"},
    {"Ignore", "&Ignorar"},
    {"&All", "&Tudo"},
    {"N&o to All", "N&ao para Tudo"},
    {"Yes to &All", "Sim para &Tudo"},
    {"&Close", "&Fechar"},
    {"Close", "&Fechar"},
};

// Only these three contexts are answered; a listed text asked for under any other context stays
// untranslated.
bool contextoTraduzido(const char* contexto) {
    return std::strcmp(contexto, "QPlatformTheme") == 0 ||
           std::strcmp(contexto, "QGnomeTheme") == 0 ||
           std::strcmp(contexto, kContextoTitulos) == 0;
}

} // namespace

TTraducao::TTraducao(QObject* parent) : QTranslator(parent) {}

void TTraducao::ChangeValues() {
    // When installTranslator fails, fInstalada stays false, so a later call tries again.
    if (fInstalada) return;
    fInstalada = QCoreApplication::installTranslator(this);
}

// Scans kTrocas in order and returns the first exact match. The disambiguation and plural count
// are ignored. An empty QString is the QTranslator way of saying "no translation here".
QString TTraducao::translate(const char* context, const char* sourceText, const char*, int) const {
    if (!context || !sourceText || !contextoTraduzido(context)) return {};
    for (const TTroca& t : kTrocas)
        if (std::strcmp(sourceText, t.de) == 0) return QString::fromUtf8(t.para);
    return {};
}

QString tituloDialogo(TTipoDialogo tipo) {
    switch (tipo) {
    case TTipoDialogo::Erro:
        return QCoreApplication::translate(kContextoTitulos, "Error");
    case TTipoDialogo::Aviso:
        return QCoreApplication::translate(kContextoTitulos, "Warning");
    case TTipoDialogo::Confirmacao:
        return QCoreApplication::translate(kContextoTitulos, "Confirm");
    case TTipoDialogo::Caixa:
        // A plain message box takes the application name, which is not looked up in the table.
        return QCoreApplication::applicationName();
    case TTipoDialogo::Informacao:
        break;
    }
    return QCoreApplication::translate(kContextoTitulos, "Information");
}

} // namespace orv
