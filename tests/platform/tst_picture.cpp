#include "picture.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
QByteArray frameBytes()
{
    QFile f(QStringLiteral(KW_FRAMES_DIR "/01.jpg"));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read a frame picture");
    return f.readAll();
}

platform::Picture decode(const QByteArray& bytes)
{
    return platform::decodeJpeg(std::as_bytes(std::span(bytes.constData(), bytes.size())));
}
}

class TestPicture : public QObject {
    Q_OBJECT
private slots:
    void decodesAndShares();
    void refusesDamagedData_data();
    void refusesDamagedData();
    void startFailsCleanlyOnABadPicture();
};

void TestPicture::decodesAndShares()
{
    const platform::Picture picture = decode(frameBytes());
    QCOMPARE(picture.image().size(), QSize(800, 600));
    QCOMPARE(picture.image().format(), QImage::Format_RGB32);

    const platform::Picture shared = picture;
    QVERIFY(shared == picture);
    QCOMPARE(picture.useCount(), 2);
    QVERIFY(!(decode(frameBytes()) == picture)); // equal pixels, another picture
    QVERIFY(platform::Picture().isEmpty());
}

void TestPicture::refusesDamagedData_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray good = frameBytes();
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not a JPEG") << QByteArray("GIF89a not a picture at all");
    QTest::newRow("cut short") << good.left(good.size() / 2);
    QTest::newRow("header only") << good.left(700);
}

void TestPicture::refusesDamagedData()
{
    QFETCH(QByteArray, bytes);
    QVERIFY_THROWS_EXCEPTION(platform::PictureError, decode(bytes));
}

// A window whose picture cannot be had must not open: one line on stderr and
// a non-zero status instead.
void TestPicture::startFailsCleanlyOnABadPicture()
{
    QTemporaryDir runtimeDir; // keeps Qt's own start-up notes off stderr
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir.path());
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KW_BROKEN_START), {});
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    const QList<QByteArray> lines = p.readAllStandardError().trimmed().split('\n');
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].contains("no/such/picture.jpg"), lines[0].constData());
}

QTEST_MAIN(TestPicture)
#include "tst_picture.moc"
