#include "app/card/CSerialPort.h"

#include "app/card/CardReply.h"
#include "platform/cf/KStatus.h"
#include "platform/shell/KLog.h"
#include "platform/shell/KTicks.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <new>
#include <string_view>

namespace {

constexpr int kSendWaitSeconds = 8;
constexpr int kSendAttempts = 3;

// Waits for the descriptor; >0 ready, 0 time-out, <0 error. poll rather than select: it has
// no limit on the descriptor's number.
int WaitFor(int fd, short events, int seconds)
{
    pollfd p{fd, events, 0};
    int r;
    do {
        r = poll(&p, 1, seconds * 1000);
    } while (r < 0 && errno == EINTR);
    return r;
}

} // namespace

CSerialPort::CSerialPort(const char* devicePath, int32_t* outErr)
{
    mFileDesc = OpenPort(devicePath);
    if (outErr) *outErr = mFileDesc >= 0 ? kStatusOK : kStatusBadParam;
}

CSerialPort::~CSerialPort()
{
    if (mFileDesc >= 0) {
        ClosePort();
        mFileDesc = -1;
    }
}

int CSerialPort::OpenPort(const char* devicePath)
{
    if (!devicePath || !*devicePath) return -1;

    // Non-blocking so the open does not wait for the carrier. Never our controlling terminal:
    // a session leader would otherwise die of SIGHUP when the card is pulled. Not inherited by
    // the programs Kavanti starts.
    const int fd = open(devicePath, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    auto fail = [fd] {
        close(fd);
        return -1;
    };

    if (ioctl(fd, TIOCEXCL) == -1) return fail();
    if (fcntl(fd, F_SETFL, 0) == -1) return fail();
    if (tcgetattr(fd, &mSavedTermios) == -1) return fail();

    struct termios t = mSavedTermios;
    cfmakeraw(&t);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 10;
    cfsetspeed(&t, B115200);
    t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | CLOCAL);
    t.c_cflag |= CS8 | CREAD | HUPCL | CRTSCTS;
    if (tcsetattr(fd, TCSANOW, &t) == -1) return fail();

    // Pulse DTR, then set the modem lines. A pseudo-terminal has no modem lines and refuses
    // these (ENOTTY); the port is used all the same.
    int dtr = TIOCM_DTR;
    (void)ioctl(fd, TIOCMBIS, &dtr);
    (void)ioctl(fd, TIOCMBIC, &dtr);
    int lines = TIOCM_DTR | TIOCM_RTS | TIOCM_CTS | TIOCM_DSR;
    (void)ioctl(fd, TIOCMSET, &lines);
    (void)ioctl(fd, TIOCMGET, &lines);

    return fd;
}

int CSerialPort::ClosePort()
{
    tcdrain(mFileDesc);
    tcsetattr(mFileDesc, TCSANOW, &mSavedTermios);
    // Linux keeps exclusive mode on a terminal whose other side stays open (a pseudo-terminal)
    // after the last close; end it here so the next user can open the port.
    (void)ioctl(mFileDesc, TIOCNXCL);
    return close(mFileDesc);
}

bool CSerialPort::SendPort(const char* command)
{
    if (mFileDesc < 0 || !command) return false;
    const size_t length = std::strlen(command);
    FlushInput();
    qCDebug(lcCard) << "send" << QByteArray(command, qsizetype(length));
    for (int attempt = 0; attempt < kSendAttempts; ++attempt) {
        if (WaitFor(mFileDesc, POLLOUT, kSendWaitSeconds) <= 0) return false;
        const ssize_t written = write(mFileDesc, command, length);
        if (written >= 0 && size_t(written) == length) return true;
    }
    return false;
}

// Reads until `feed` (given each piece as it arrives) gives a verdict other than kMore, a
// silent wait of timeLimit / 60 whole seconds, end of input, or the deadline.
template <class Feed> bool CSerialPort::Collect(uint32_t timeLimit, Feed feed)
{
    if (mFileDesc < 0) return false;
    const uint32_t start = TickCount();
    const int waitSeconds = static_cast<int>(timeLimit / 60);
    size_t used = 0;

    for (;;) {
        const int ready = WaitFor(mFileDesc, POLLIN, waitSeconds);
        if (ready <= 0) return false;

        char buffer[CardReply::kMaxReply];
        const ssize_t got = read(mFileDesc, buffer, CardReply::kMaxReply - used);
        if (got == 0) return false;
        if (got > 0) {
            used += size_t(got);
            switch (feed(std::string_view(buffer, size_t(got)))) {
            case CardReply::Verdict::kOK: return true;
            case CardReply::Verdict::kError:
            case CardReply::Verdict::kFull: return false;
            case CardReply::Verdict::kMore: break;
            }
        }
        // Ticks compare unsigned: the elapsed time survives the counter's wrap-around.
        if (TickCount() - start >= timeLimit) return false;
    }
}

bool CSerialPort::RecvPort(char* dest, size_t destSize, uint32_t timeLimit)
{
    std::string received;
    return Collect(timeLimit, [&](std::string_view piece) {
        received.append(piece);
        // Classify the whole text so far: the final line may have arrived over two reads.
        const CardReply::Verdict verdict = CardReply::Classify(received);
        if (verdict == CardReply::Verdict::kOK) {
            qCDebug(lcCard) << "reply OK" << QByteArray::fromStdString(received);
            CopyReply(CardReply::Body(received), dest, destSize);
        } else if (verdict != CardReply::Verdict::kMore) {
            qCDebug(lcCard) << "reply failed" << QByteArray::fromStdString(received);
        }
        return verdict;
    });
}

bool CSerialPort::RecvReply(CardReply::Reader& reader, uint32_t timeLimit)
{
    return Collect(timeLimit, [&](std::string_view piece) {
        qCDebug(lcCard) << "received" << QByteArray(piece.data(), qsizetype(piece.size()));
        return reader.Add(piece);
    });
}

void CSerialPort::CopyReply(std::string_view body, char* dest, size_t destSize)
{
    if (!dest || destSize == 0) return;
    const size_t n = body.size() < destSize - 1 ? body.size() : destSize - 1;
    std::memcpy(dest, body.data(), n);
    dest[n] = '\0';
}

void CSerialPort::FlushInput(std::string* dropped)
{
    // Whatever is still unread belongs to an earlier exchange (a late or overlong reply). It is
    // read rather than only discarded when the caller wants to see whether the card echoes;
    // a card that floods the line is cut short.
    if (mFileDesc < 0) return;
    if (dropped) {
        constexpr size_t kMaxLook = 4 * CardReply::kMaxReply;
        char buffer[512];
        size_t seen = 0;
        while (seen < kMaxLook && WaitFor(mFileDesc, POLLIN, 0) > 0) {
            const ssize_t got = read(mFileDesc, buffer, sizeof buffer);
            if (got <= 0) break;
            dropped->append(buffer, size_t(got));
            seen += size_t(got);
        }
    }
    tcflush(mFileDesc, TCIFLUSH);
}

void CSerialPort::DiscardPending()
{
    if (mFileDesc >= 0) tcflush(mFileDesc, TCIOFLUSH);
}

bool CSerialPort::PortUsed(const char* devicePath)
{
    int32_t status = kStatusBadParam;
    CSerialPort* port = new (std::nothrow) CSerialPort(devicePath, &status);
    delete port;
    return status != kStatusOK;
}
