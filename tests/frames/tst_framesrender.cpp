#include "framepictures.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace FramePictures;

// Renders the scene again and holds the result against the committed
// pictures, so a change to the scene cannot land without new pictures.
class TestFramesRender : public QObject {
    Q_OBJECT

private slots:
    void committedPicturesMatchScene();
};

void TestFramesRender::committedPicturesMatchScene()
{
    QTemporaryDir dir;
    QProcess render;
    render.setProcessChannelMode(QProcess::MergedChannels);
    render.start(KW_RENDER_FRAMES, { KW_BUILD_DIR, dir.path() });
    QVERIFY(render.waitForFinished(-1));
    const QString log = QString::fromLocal8Bit(render.readAll());
    QVERIFY2(render.exitCode() == 0, qPrintable(log));
    qInfo("%s", qPrintable(log.trimmed()));

    // Same renderer, same encoder: the pictures should be equal. A different
    // CPU may round a few antialiased edge pixels the other way, so allow one
    // sample in 10,000 to stray by more than 2 levels; a moved or recoloured
    // part changes far more than that.
    const qint64 allowed = 800 * 600 * 3 / 10000;
    for (int k = 1; k <= 12; ++k) {
        const QImage committed = decodeJpeg(readFile(committedPath(k)));
        const QImage rendered = decodeJpeg(
            readFile(dir.filePath(QStringLiteral("%1.jpg").arg(k, 2, 10, QLatin1Char('0')))));
        QVERIFY(!committed.isNull());
        QVERIFY(!rendered.isNull());
        const Difference d = compare(rendered, committed, 2);
        QVERIFY2(d.samplesOver <= allowed,
            qPrintable(QString("picture %1: %2 samples differ, by up to %3")
                           .arg(k)
                           .arg(d.samplesOver)
                           .arg(d.maxSample)));
    }
}

QTEST_GUILESS_MAIN(TestFramesRender)
#include "tst_framesrender.moc"
