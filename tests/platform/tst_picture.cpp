/*
 * Tests platform::decodeJpeg and Picture on a committed frame, then runs the broken_start program
 * to see how a start-up window that cannot be made is reported. decodesAndShares checks size,
 * format and the sharing of copies. refusesDamagedData expects PictureError for empty, foreign or
 * cut bytes. startFailsCleanly runs the program under a chosen XDG_RUNTIME_DIR and logging rules
 * and checks its exit and each stderr line.
 */
#include "picture.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
// qFatal stops the run at once rather than letting every test fail later on empty bytes.
QByteArray frameBytes()
{
    QFile f(QStringLiteral(KW_FRAMES_DIR "/01.jpg"));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read a frame picture");
    return f.readAll();
}

platform::Picture decode(const QByteArray& bytes)
{
    // The array's bytes are viewed as a span of std::byte, so bytes must outlive the call.
    return platform::decodeJpeg(std::as_bytes(std::span(bytes.constData(), bytes.size())));
}
}

class TestPicture : public QObject {
    Q_OBJECT
private slots:
    void decodesAndShares();
    void refusesDamagedData_data();
    void refusesDamagedData();
    void startFailsCleanly_data();
    void startFailsCleanly();
};

void TestPicture::decodesAndShares()
{
    const platform::Picture picture = decode(frameBytes());
    QCOMPARE(picture.image().size(), QSize(800, 600));
    QCOMPARE(picture.image().format(), QImage::Format_RGB32);

    // A copy shares the picture: it compares equal and the use count becomes 2.
    const platform::Picture shared = picture;
    QVERIFY(shared == picture);
    QCOMPARE(picture.useCount(), 2);
    QVERIFY(!(decode(frameBytes()) == picture)); // equal pixels, another picture
    // A default-constructed Picture is empty.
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

// A window that cannot be made must not open: a non-zero status and one line
// on stderr that says why, last, after whatever the toolkit said while the
// program started, of which nothing may be lost.
void TestPicture::startFailsCleanly_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QByteArray>("cause");
    QTest::addColumn<bool>("brokenRuntimeFolder");
    QTest::addColumn<bool>("debugOutput");
    // The expected last stderr line for each mode the program is started with.
    const QByteArray picture = "kordo-wuxel: picture no/such/picture.jpg is missing";
    const QByteArray element
        = "kordo-wuxel: run-time error: control array element 1 does not exist";
    QTest::newRow("missing picture") << "picture" << picture << false << false;
    // The 0755 rows make Qt complain about the runtime folder before the cause is printed.
    QTest::newRow("missing picture, runtime folder 0755") << "picture" << picture << true << false;
    QTest::newRow("missing picture, debug output") << "picture" << picture << false << true;
    QTest::newRow("missing control") << "element" << element << false << false;
    QTest::newRow("missing control, runtime folder 0755") << "element" << element << true << false;
    QTest::newRow("missing control, debug output") << "element" << element << false << true;
}

void TestPicture::startFailsCleanly()
{
    QFETCH(QString, failure);
    QFETCH(QByteArray, cause);
    QFETCH(bool, brokenRuntimeFolder);
    QFETCH(bool, debugOutput);
    QTemporaryDir runtimeDir; // of mode 0700, which keeps Qt's notes on it off stderr
    // With group and other access added, Qt prints exactly one permission warning, so two lines
    // are expected below.
    if (brokenRuntimeFolder)
        QVERIFY(QFile::setPermissions(runtimeDir.path(),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Pointing Qt at the temporary folder makes stderr depend on its mode and not on the user's
    // environment.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir.path());
    if (debugOutput)
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=true"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KW_BROKEN_START), { failure });
    QVERIFY(p.waitForFinished(20000));
    // NormalExit with code 1 means the program returned the failure itself and did not crash.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    const QByteArray err = p.readAllStandardError();
    // Trimming first stops a trailing newline from leaving an empty last element.
    const QList<QByteArray> lines = err.trimmed().split('\n');
    QVERIFY2(lines.last().startsWith(cause), err.constData());
    // The cause must appear once only, not also earlier in the output.
    QCOMPARE(err.count(cause), 1);
    if (brokenRuntimeFolder) {
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith("QStandardPaths: wrong permissions on runtime directory"),
            err.constData());
    } else if (debugOutput) {
        // More than ten lines shows the toolkit's debug output was kept, not swallowed.
        QVERIFY2(lines.size() > 10, err.constData());
        QVERIFY2(lines[0].startsWith("qt."), err.constData());
    } else {
        QCOMPARE(lines.size(), 1);
    }
}

QTEST_MAIN(TestPicture)
#include "tst_picture.moc"
