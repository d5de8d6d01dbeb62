// The packages installed on a fresh Debian 12 (tools/install-test.sh). It takes a minute and
// Debian's mirror, and needs root and debootstrap, so it runs on request:
// VELMORA_INSTALL_TEST=1 ctest -R tst_install (and .ci/run runs the script after the packages).
#include <QDir>
#include <QProcess>
#include <QTest>

class TestInstall : public QObject {
    Q_OBJECT
private slots:
    void freshDebian();
};

void TestInstall::freshDebian()
{
    if (qEnvironmentVariable("VELMORA_INSTALL_TEST") != QLatin1String("1"))
        QSKIP("set VELMORA_INSTALL_TEST=1 to install the packages of tools/package.sh on a fresh Debian 12 "
              "(needs root, debootstrap and Debian's mirror)");
    const QDir source(qEnvironmentVariable("VELMORA_SOURCE_DIR"));
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(source.filePath(QStringLiteral("tools/install-test.sh")), {});
    QVERIFY(run.waitForFinished(14 * 60 * 1000));
    const QByteArray out = run.readAll();
    if (run.exitCode() == 77)
        QSKIP(out.trimmed().constData());
    QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, out.right(4000).constData());
}

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
