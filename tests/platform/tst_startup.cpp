#include "startup.h"

#include <QLoggingCategory>
#include <QScopeGuard>
#include <QTest>

#include <array>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace {

Q_LOGGING_CATEGORY(lcNumbers, "kw.numbers")

constexpr int speakers = 4;
constexpr int messagesEach = 500;

// Stands in for the toolkit's own handler: it records, for each speaker, the
// numbers it is given.
std::mutex seenMutex;
std::array<std::vector<int>, speakers> seen;

void record(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    if (!context.category || qstrcmp(context.category, "kw.numbers") != 0)
        return;
    const QStringList parts = message.split(' ');
    std::lock_guard lock(seenMutex);
    seen.at(parts.at(0).toInt()).push_back(parts.at(1).toInt());
}

int total(const std::array<std::atomic<int>, speakers>& sent)
{
    int sum = 0;
    for (const std::atomic<int>& s : sent)
        sum += s;
    return sum;
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void handOverKeepsEveryMessageInOrder();
};

// The toolkit speaks from threads of its own too. Threads that keep speaking
// while start-up ends must each have every message printed once, in the order
// they gave them: the held ones first, then those that come during and after
// the hand-over. Several speakers contend for the held list, so that one of
// them is still waiting for it while the hand-over runs.
void TestStartup::handOverKeepsEveryMessageInOrder()
{
    const QtMessageHandler before = qInstallMessageHandler(record);
    const auto restore = qScopeGuard([before] { qInstallMessageHandler(before); });
    for (int round = 0; round < 20; ++round) {
        for (std::vector<int>& s : seen)
            s.clear();
        platform::holdStartupMessages();
        std::array<std::atomic<int>, speakers> sent {};
        std::vector<std::thread> threads;
        for (int t = 0; t < speakers; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < messagesEach; ++i) {
                    qCInfo(lcNumbers, "%d %d", t, i);
                    sent[t] = i + 1;
                }
            });
        }
        // Hands over while they speak. On a busy machine they may have ended
        // first, which tests less but never fails a sound hand-over.
        while (total(sent) < speakers * messagesEach / 4)
            std::this_thread::yield();
        platform::endStartup();
        for (std::thread& t : threads)
            t.join();

        std::lock_guard lock(seenMutex);
        for (int t = 0; t < speakers; ++t) {
            const std::vector<int>& got = seen[t];
            QVERIFY2(int(got.size()) == sent[t],
                qPrintable(QString("round %1, speaker %2: %3 messages given, %4 printed")
                               .arg(round)
                               .arg(t)
                               .arg(sent[t].load())
                               .arg(got.size())));
            for (int i = 0; i < int(got.size()); ++i)
                QVERIFY2(got[i] == i,
                    qPrintable(QString("round %1, speaker %2: message %3 printed in place of %4")
                                   .arg(round)
                                   .arg(t)
                                   .arg(got[i])
                                   .arg(i)));
        }
    }
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
