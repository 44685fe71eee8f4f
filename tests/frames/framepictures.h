#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

// Helpers shared by the frame picture tests. Decoding goes straight through
// libjpeg so the tests see exactly the samples the file holds, with no colour
// management in between.
namespace FramePictures {

QString committedPath(int k); // picture k, 1 to 12
QByteArray readFile(const QString& path);
QImage decodeJpeg(const QByteArray& bytes); // null unless 3-component
QImage readPngSamples(const QString& path);

// Mean absolute difference per sample over the whole picture.
double meanAbsDifference(const QImage& a, const QImage& b);

struct Difference {
    int maxSample = 0; // largest difference of one sample
    qint64 samplesOver = 0; // samples that differ by more than the threshold
};
Difference compare(const QImage& a, const QImage& b, int threshold, QRect area = {});

} // namespace FramePictures
