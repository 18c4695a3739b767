// A bare Qt WebEngine window loading a one-line page: the yardstick that
// bench/run.sh compares the shell's start-up time and memory against.
#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <QUrl>
#include <QWebEngineView>

int main(int argc, char *argv[])
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    QApplication app(argc, argv);

    QWebEngineView view;
    view.setWindowTitle(QStringLiteral("Corvane Bench Baseline"));
    view.resize(1024, 700);
    QObject::connect(&view, &QWebEngineView::loadFinished, [&sinceStart](bool ok) {
        QTextStream(stdout) << "baseline loaded ok=" << (ok ? "true" : "false") << " after " << sinceStart.elapsed()
                            << " ms" << Qt::endl;
    });
    view.load(QUrl(QStringLiteral("data:text/html,<p>x</p>")));
    view.show();
    return app.exec();
}
