/*
 * Checks that the escape key, code 27, and a double click end the program at once, both after
 * scripts that leave the window in various states and while activation is still running. Each
 * scenario runs in a forked child because ending the program ends the process. A row passes only
 * when the child exits with status 0: wentOn marks a scenario that returned without ending the
 * process, 2 a script fault, and -1 a child killed or not waited for.
 */
#include "script.h"

#include <QTest>

#include <functional>

#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int wentOn = 99;

// Runs the scenario in a child process, since ending the program ends the
// process; returns the child's exit status, or -1 if it did not exit normally.
int exitStatusOf(const std::function<void()>& scenario)
{
    const pid_t child = fork();
    if (child == 0) {
        // _exit skips the atexit handlers and stdio flushing the child inherited from the test
        // process.
        scenario();
        ::_exit(wentOn);
    }
    int status = 0;
    // A waitpid failure or a death by signal gives -1, which fails the comparison with 0.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

class TestEnd : public QObject {
    Q_OBJECT
private slots:
    void endsAtOnce_data();
    void endsAtOnce();
    void duringActivation_data();
    void duringActivation();
};

void TestEnd::endsAtOnce_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("trigger");

    const QList<std::pair<const char*, const char*>> states = {
        { "start-up run", "2 3" },
        { "running backwards", "2 k- 12" },
        { "stopped", "2 k/ 1" },
        { "command waiting", "2 k-" },
        { "speed mode at 1 ms", "m1,1 2" },
        { "scrub mode", "2 c m1,1 3" },
    };
    // Each state gives two rows, one for each trigger.
    for (const auto& [name, script] : states) {
        QTest::addRow("escape, %s", name) << script << "escape";
        QTest::addRow("double click, %s", name) << script << "dblclick";
    }
}

void TestEnd::endsAtOnce()
{
    QFETCH(QString, before);
    QFETCH(QString, trigger);
    const int status = exitStatusOf([&] {
        Kordo_Wuxel w;
        if (!runActivated(w, before).isEmpty())
            ::_exit(2);
        if (trigger == QLatin1String("escape"))
            w.Picture1_KeyPress(27);
        else
            w.Picture1_DblClick();
    });
    QCOMPARE(status, 0);
}

void TestEnd::duringActivation_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::newRow("escape") << "escape";
    QTest::newRow("double click") << "dblclick";
}

// Activation does not carry on filling the bank once the program has ended.
void TestEnd::duringActivation()
{
    QFETCH(QString, trigger);
    const int status = exitStatusOf([&] {
        Kordo_Wuxel w;
        // Queued, so the trigger runs only when pending events are next processed; a child status
        // of 0 therefore means it ran and ended the process inside Form_Activate, since returning
        // from Form_Activate would exit with wentOn.
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                if (trigger == QLatin1String("escape"))
                    w.Picture1_KeyPress(27);
                else
                    w.Picture1_DblClick();
            },
            Qt::QueuedConnection);
        w.Form_Activate();
    });
    QCOMPARE(status, 0);
}

QTEST_MAIN(TestEnd)
#include "tst_end.moc"
