// The yardstick for certledger's window: a bare Qt Widgets program that opens a window of the same
// title and size, centred, with five controls where certledger has its own (a hidden plain widget
// where the browser lies, two labels, two text boxes), and runs its event loop. No engine, no
// program logic: what Qt itself needs to put such a window on screen.
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTextEdit>
#include <QWidget>

int main(int argc, char** argv)
{
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication application(argc, argv);
    QWidget window(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                                Qt::WindowMinimizeButtonHint);
    window.setWindowTitle(QString::fromUtf8("计量检定登记"));
    window.setFixedSize(500, 400);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    window.move(screen.x() + (screen.width() - 500) / 2, screen.y() + (screen.height() - 400) / 2);
    window.show();

    auto* browserPlace = new QWidget(&window);
    browserPlace->setGeometry(0, 35, 500, 400);
    browserPlace->hide();
    auto* scanLabel = new QLabel(QString::fromUtf8("二维码扫描输入位置："), &window);
    scanLabel->setGeometry(10, 5, 480, 20);
    scanLabel->show();
    auto* scanBox = new QTextEdit(&window);
    scanBox->setAcceptRichText(false);
    scanBox->setGeometry(10, 25, 480, 50);
    scanBox->show();
    auto* logLabel = new QLabel(QString::fromUtf8("台账登记日志："), &window);
    logLabel->setGeometry(10, 80, 480, 20);
    logLabel->show();
    auto* logBox = new QTextEdit(&window);
    logBox->setReadOnly(true);
    logBox->setGeometry(10, 100, 480, 300);
    logBox->show();
    scanBox->setFocus();
    return application.exec();
}
