// Start-up and shutdown of the Qt toolkit: what Chromium and Qt read once, before QApplication.
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <cstdlib>

#include "platform/qt/qt_backend.h"

namespace {

QtMessageHandler previousMessageHandler = nullptr;

// Lines that tell nothing: the sandbox we switched off ourselves, the offscreen platform having no
// GPU and no window manager, and the engine asking for OpenGL contexts shared from the start. The
// engine runs without a GPU, so its frames reach Qt Quick as images and there is nothing to share;
// asking QApplication for shared contexts would make it set up OpenGL (Mesa, LLVM) before the
// window maps, which more than doubles the operator's wait for it.
void DropNoise(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(u"Sandboxing disabled by user.") || message.contains(u"No suitable graphics backend found") ||
        message.contains(u"does not support propagateSizeHints()") ||
        message.startsWith(u"Qt WebEngine seems to be initialized from a plugin."))
        return;
    previousMessageHandler(type, context, message);
}

// Qt warns at every start without a runtime directory (root sessions and CI have none). Its
// usual place is a predictable path in /tmp, so it is used only when it is certainly ours.
void ProvideRuntimeDirectory()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) return;
    QByteArray directory = "/tmp/runtime-" + QByteArray::number(geteuid());
    mkdir(directory.constData(), 0700);
    struct stat status {};
    if (lstat(directory.constData(), &status) != 0) return;
    if (S_ISDIR(status.st_mode) && status.st_uid == geteuid() && (status.st_mode & 0777) == 0700)
        qputenv("XDG_RUNTIME_DIR", directory);
}

void PrepareEnvironment()
{
    // Chromium refuses to start as root with its sandbox on; for everyone else it stays on.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // No GPU is assumed, and none of Chromium's background connections. A hidden view has its
    // timers throttled otherwise, which slows pages that build themselves with scripts.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    flags +=
        " --disable-gpu --disable-background-timer-throttling --disable-background-networking"
        " --disable-component-update --disable-sync --no-first-run --disable-quic";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
    // QT_LOGGING_RULES would be read too late from here; the filter rules are not. The engine's
    // start-up report and the pages' console messages are no concern of the program.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext=false\njs=false"));
    // Window and control sizes are the pixel counts the program gives them, whatever the screen's DPI.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    ProvideRuntimeDirectory();
    if (!previousMessageHandler) previousMessageHandler = qInstallMessageHandler(DropNoise);
}

// QApplication ends the process when its platform cannot be opened; say no instead.
bool DisplayReachable()
{
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

}  // namespace

QtToolkitPtr StartQtToolkit(int& argc, char** argv)
{
    if (QCoreApplication::instance() || !DisplayReachable()) return nullptr;
    PrepareEnvironment();
    return QtToolkitPtr(new QtToolkit(argc, argv));
}

void QtToolkitShutdown::operator()(Toolkit* toolkit) const
{
    delete AsQtToolkit(toolkit);
}
