#pragma once
// The window's pictures, drawn in code: the header band, the maker's logo and the window icon.

#include <QIcon>
#include <QPixmap>

namespace orv {

QPixmap imagemCabecalho(int largura, int altura);
QPixmap imagemLogo(int largura, int altura);
// The line under the name in the logo.
QString subtituloLogo();
QIcon iconeOrvane();

} // namespace orv
