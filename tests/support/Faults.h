#pragma once
// Real faults that root cannot pass, for the installer's tests: a small
// tmpfs (a full disk), a read-only bind mount, the immutable flag. Each one
// undoes itself when it goes; Ok() is false (and Why() says why) when it could
// not be set up, and the test then skips.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <string>

class ScopedFault {
public:
    ScopedFault(const ScopedFault&) = delete;
    ScopedFault& operator=(const ScopedFault&) = delete;
    ~ScopedFault()
    {
        if (ok_)
            Run(undo_);
    }
    bool Ok() const { return ok_; }
    const QString& Why() const { return why_; }
    QByteArray WhyLatin() const { return why_.toLocal8Bit(); }

    // A tmpfs of sizeKb kilobytes on the existing folder dir.
    static ScopedFault SmallDisk(const std::string& dir, int sizeKb)
    {
        const QString d = QString::fromStdString(dir);
        return ScopedFault({"mount", "-t", "tmpfs", "-o", QStringLiteral("size=%1k").arg(sizeKb), "tmpfs", d},
                           {"umount", d});
    }
    // Gives the tmpfs on dir (SmallDisk) a new size.
    static bool Resize(const std::string& dir, int sizeKb)
    {
        return Run(
            {"mount", "-o", QStringLiteral("remount,size=%1k").arg(sizeKb), QString::fromStdString(dir)});
    }
    // dir mounted on itself, read-only.
    static ScopedFault ReadOnly(const std::string& dir)
    {
        const QString d = QString::fromStdString(dir);
        ScopedFault bind({"mount", "--bind", d, d}, {"umount", d});
        if (!bind.ok_)
            return bind;
        bind.ok_ = false;  // the remount's fault takes over the undo
        ScopedFault ro({"mount", "-o", "remount,bind,ro", d}, {"umount", d});
        if (!ro.ok_)
            Run({"umount", d});
        return ro;
    }
    // The immutable flag on path (nothing may be created in a folder, nor a file changed).
    static ScopedFault Immutable(const std::string& path)
    {
        const QString p = QString::fromStdString(path);
        return ScopedFault({"chattr", "+i", p}, {"chattr", "-i", p});
    }

    ScopedFault(ScopedFault&& other) noexcept : ok_(other.ok_), why_(other.why_), undo_(other.undo_)
    {
        other.ok_ = false;
    }

private:
    ScopedFault(const QStringList& cmd, QStringList undo) : undo_(std::move(undo))
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(cmd.first(), cmd.mid(1));
        ok_ = p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (!ok_)
            why_ = cmd.join(' ') + ": " + QString::fromLocal8Bit(p.readAll()).trimmed() + p.errorString();
    }
    static bool Run(const QStringList& cmd)
    {
        QProcess p;
        p.start(cmd.first(), cmd.mid(1));
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

    bool ok_ = false;
    QString why_;
    QStringList undo_;
};

#define SKIP_UNLESS(fault)                                                                                   \
    do {                                                                                                     \
        if (!(fault).Ok())                                                                                   \
            QSKIP((fault).WhyLatin().constData());                                                           \
    } while (0)
