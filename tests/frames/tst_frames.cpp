#include "framepictures.h"
#include "jpegcheck.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace FramePictures;

namespace {

constexpr int frameCount = 12;

// Picture 1 as committed, the base of every damaged file below.
QByteArray firstPicture()
{
    return readFile(committedPath(1));
}

// Offsets into the fixed header: SOI, then APP0, two DQT, SOF0, four DHT.
constexpr int app0DensityUnit = 13;
constexpr int dqt0FirstValue = 25;
constexpr int sofMarker = 158;
constexpr int sofLumaSampling = 169;
constexpr int dhtAc0Counts = 215;

struct RunResult {
    int exitCode = -1;
    QString output;
};

RunResult runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return {};
    return { process.exitCode(), QString::fromLocal8Bit(process.readAll()).trimmed() };
}

} // namespace

using Damage = std::function<void(QByteArray&)>;
Q_DECLARE_METATYPE(Damage)

class TestFrames : public QObject {
    Q_OBJECT

private slots:
    void committedPicturesDecode();
    void checkerRefusesDamage_data();
    void checkerRefusesDamage();
    void encoderKeepsLayout();
    void loopCloses();
};

void TestFrames::committedPicturesDecode()
{
    for (int k = 1; k <= frameCount; ++k) {
        const QImage image = decodeJpeg(readFile(committedPath(k)));
        QVERIFY2(!image.isNull(), qPrintable(committedPath(k)));
        QCOMPARE(image.size(), QSize(800, 600));
    }
}

void TestFrames::checkerRefusesDamage_data()
{
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<QString>("reason"); // empty: the file must pass

    QTest::newRow("intact") << Damage([](QByteArray&) {}) << QString();
    QTest::newRow("quantisation value 2")
        << Damage([](QByteArray& b) { b[dqt0FirstValue + 10] = 2; }) << "quantisation value is 2";
    QTest::newRow("density unit 0")
        << Damage([](QByteArray& b) { b[app0DensityUnit] = 0; }) << "density unit is 0";
    QTest::newRow("progressive SOF2")
        << Damage([](QByteArray& b) { b[sofMarker + 1] = char(0xC2); }) << "found FFC2";
    QTest::newRow("luminance sampled 1x1")
        << Damage([](QByteArray& b) { b[sofLumaSampling] = 0x11; }) << "component 1 sampling";
    QTest::newRow("Huffman count changed")
        << Damage([](QByteArray& b) { b[dhtAc0Counts + 3] = 4; }) << "count of 4-bit codes";
    QTest::newRow("comment segment")
        << Damage([](QByteArray& b) { b.insert(20, QByteArray::fromHex("fffe00047a7a")); })
        << "found FFFE";
    QTest::newRow("restart marker in scan") << Damage([](QByteArray& b) {
        int at = 5000;
        while (uchar(b[at - 1]) == 0xFF)
            ++at;
        b.insert(at, QByteArray::fromHex("ffd3"));
    }) << "RST3";
    QTest::newRow("other marker in scan") << Damage([](QByteArray& b) {
        int at = 9000;
        while (uchar(b[at - 1]) == 0xFF || uchar(b[at]) == 0xFF)
            ++at;
        b[at] = char(0xFF);
        b.insert(at + 1, char(0x12));
    }) << "marker FF12";
    QTest::newRow("byte after EOI")
        << Damage([](QByteArray& b) { b.append('\0'); }) << "1 bytes after EOI";
    QTest::newRow("truncated") << Damage([](QByteArray& b) { b.truncate(b.size() / 2); })
                               << "without EOI";
    QTest::newRow("scan cut short before EOI")
        << Damage([](QByteArray& b) { b.remove(b.size() - 2000, 1998); }) << "ends early";
}

// Runs the command-line checker, as the build does, on one damaged copy.
void TestFrames::checkerRefusesDamage()
{
    QFETCH(Damage, damage);
    QFETCH(QString, reason);

    QByteArray bytes = firstPicture();
    QVERIFY(!bytes.isEmpty());
    damage(bytes);

    QTemporaryDir dir;
    const QString path = dir.filePath("damaged.jpg");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    const RunResult result = runTool(KW_JPEG_CHECK, { path });
    if (reason.isEmpty()) {
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.output, QString());
    } else {
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(!result.output.contains('\n'), qPrintable(result.output));
        QVERIFY2(result.output.contains(reason), qPrintable(result.output));
    }
}

// A synthetic picture: smooth colour ramps above, which the 2 x 2 colour
// subsampling barely touches, and sharp black and white squares on grey
// below, which show whether the picture came out shifted or mirrored. The
// squares sit on neutral grey so that no colour bleeds across their edges.
constexpr int rampRows = 296;

static QImage syntheticImage()
{
    QImage image(800, 600, QImage::Format_RGB888);
    for (int y = 0; y < 600; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < 800; ++x) {
            const bool ramp = y < rampRows;
            row[3 * x] = ramp ? uchar(x * 255 / 799) : uchar(64 + x / 8);
            row[3 * x + 1] = ramp ? uchar(y * 255 / (rampRows - 1)) : uchar(64 + x / 8);
            row[3 * x + 2] = ramp ? uchar(255 - (x + y) * 255 / 1094) : uchar(64 + x / 8);
        }
    }
    for (int i = 0; i < 5; ++i) {
        const uchar level = (i % 2) ? 20 : 235;
        const QRect square(37 + 150 * i, 331 + 50 * i, 48, 33);
        for (int y = square.top(); y <= square.bottom(); ++y)
            for (int x = square.left(); x <= square.right(); ++x)
                for (int c = 0; c < 3; ++c)
                    image.scanLine(y)[3 * x + c] = level;
    }
    return image;
}

void TestFrames::encoderKeepsLayout()
{
    const QImage input = syntheticImage();
    QTemporaryDir dir;
    const QString png = dir.filePath("synthetic.png");
    const QString jpg = dir.filePath("synthetic.jpg");
    QVERIFY(input.save(png));

    const RunResult result = runTool(KW_JPEG_ENCODE, { png, jpg });
    QVERIFY2(result.exitCode == 0, qPrintable(result.output));

    const QByteArray bytes = readFile(jpg);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const std::string fault = kw::findJpegFault({ data, std::size_t(bytes.size()) });
    QVERIFY2(fault.empty(), fault.c_str());
    QCOMPARE(bytes.left(kw::jpegHeaderLength), firstPicture().left(kw::jpegHeaderLength));

    // All quantisation values are 1, so only rounding and the colour
    // subsampling remain: every sample within 4 levels of the input, away
    // from the few rows where the ramps meet the grey.
    const QImage decoded = decodeJpeg(bytes);
    QCOMPARE(decoded.size(), input.size());
    for (const QRect area :
        { QRect(0, 0, 800, rampRows - 4), QRect(0, rampRows + 4, 800, 600 - rampRows - 4) }) {
        const Difference d = compare(decoded, input, 4, area);
        QVERIFY2(d.samplesOver == 0, qPrintable(QString("largest difference %1").arg(d.maxSample)));
    }
}

void TestFrames::loopCloses()
{
    QList<QImage> pictures;
    for (int k = 1; k <= frameCount; ++k)
        pictures.append(decodeJpeg(readFile(committedPath(k))));
    for (const QImage& p : pictures)
        QVERIFY(!p.isNull());

    // The step from 12 back to 1 must look like any other step.
    double smallest = 1e9, largest = 0;
    for (int k = 0; k + 1 < frameCount; ++k) {
        const double step = meanAbsDifference(pictures[k], pictures[k + 1]);
        smallest = std::min(smallest, step);
        largest = std::max(largest, step);
    }
    const double seam = meanAbsDifference(pictures.last(), pictures.first());
    QVERIFY2(seam >= smallest && seam <= largest,
        qPrintable(
            QString("12 to 1: %1, other steps %2 to %3").arg(seam).arg(smallest).arg(largest)));

    // The blades sweep the whole top and swing down in front of and behind
    // the engine, but never reach the sky beside the engine's ends, where it
    // shades from blue to white.
    for (const QRect sky : { QRect(0, 220, 96, 180), QRect(704, 220, 96, 180) }) {
        for (int k = 1; k < frameCount; ++k) {
            const Difference d = compare(pictures[k], pictures[0], 1, sky);
            QVERIFY2(d.samplesOver == 0,
                qPrintable(
                    QString("picture %1: sky differs by up to %2").arg(k + 1).arg(d.maxSample)));
        }
    }
}

QTEST_GUILESS_MAIN(TestFrames)
#include "tst_frames.moc"
