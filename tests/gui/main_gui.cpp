// The GUI tests' entry: one QApplication for the whole program, on the offscreen platform unless
// another is asked, with the Portuguese captions installed as the program installs them.

#include "gui/Traducao.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    orv::TTraducao traducao;
    traducao.ChangeValues();
    QApplication::setApplicationName(QStringLiteral("Orvane"));
    return RUN_ALL_TESTS();
}
