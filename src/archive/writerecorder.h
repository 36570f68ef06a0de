#ifndef WRITERECORDER_H
#define WRITERECORDER_H

#include <QIODevice>

// Passes writes and seeks on to another device and remembers whether any of
// them failed. QZipWriter throws away the results of its device's writes, so
// this is how the packing learns that a disk filled up half-way. Closing it
// leaves the device underneath open: QZipWriter closes its device itself, and
// the owner of the file (a temporary) must decide afterwards whether to commit.
// On a file it starts the disk writes of every few MiB passed on, so that the
// sync that ends a packing waits for the last few only.
class WriteRecorder : public QIODevice
{
    Q_OBJECT

public:
    explicit WriteRecorder(QIODevice *target, QObject *parent = nullptr);

    bool open(OpenMode mode) override;
    void close() override;
    bool isSequential() const override;
    bool seek(qint64 pos) override;
    qint64 size() const override;

    // True once a write came back short or failed, or a seek failed.
    bool failed() const;
    // One past the furthest byte written so far.
    qint64 highWater() const;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    QIODevice *target;
    bool failure = false;
    qint64 furthest = 0;
    qint64 writtenBack = 0;
};

#endif // WRITERECORDER_H
