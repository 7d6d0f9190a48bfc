#include "platform/windows/ComPort.h"

#include "platform/windows/SystemText.h"

namespace platform {
namespace {

std::wstring devicePath(const std::string& device) {
  auto wide = win::toWide(device);
  if (!wide || wide->empty()) throw SerialError("not a port name: " + device);
  // COM10 and above are reachable only through the device namespace.
  return wide->starts_with(L"\\\\") ? *wide : L"\\\\.\\" + *wide;
}

}  // namespace

ComPort::ComPort(const std::string& device, const SerialSettings& settings) : device_(device) {
  handle_ =
      CreateFileW(devicePath(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) fail("cannot open");
  try {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle_, &dcb)) fail("cannot read the settings of");
    dcb.BaudRate = static_cast<DWORD>(settings.baud);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    // Raised lines, as a console board expects of a terminal.
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    if (!SetCommState(handle_, &dcb)) {
      win::throwLastError<SerialError>("cannot set 8N1 at ", settings.baud, " baud on ", device_);
    }

    // No write time-out. Reads: all zeros wait for every byte asked; a
    // total constant waits at most that long; an interval of MAXDWORD with
    // no total returns at once with what has arrived.
    COMMTIMEOUTS timeouts{};
    if (settings.readTimeout) {
      const auto ms = settings.readTimeout->count();
      if (ms <= 0)
        timeouts.ReadIntervalTimeout = MAXDWORD;
      else
        timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(ms);
    }
    if (!SetCommTimeouts(handle_, &timeouts)) fail("cannot set the time-outs of");
  } catch (...) {
    close();
    throw;
  }
}

ComPort::~ComPort() { close(); }

bool ComPort::isOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

void ComPort::close() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
}

void ComPort::discardInput() {
  if (!PurgeComm(port(), PURGE_RXABORT | PURGE_RXCLEAR)) fail("cannot discard the input of");
}

void ComPort::discardOutput() {
  if (!PurgeComm(port(), PURGE_TXABORT | PURGE_TXCLEAR)) fail("cannot discard the output of");
}

std::size_t ComPort::waiting() {
  DWORD errors = 0;
  COMSTAT status{};
  // Fails once the device is gone, which is how an unplugged board shows.
  if (!ClearCommError(port(), &errors, &status)) fail("cannot read the state of");
  return status.cbInQue;
}

std::string ComPort::read(std::size_t n) {
  std::string bytes(n, '\0');
  DWORD got = 0;
  if (n > 0 && !ReadFile(port(), bytes.data(), static_cast<DWORD>(n), &got, nullptr)) fail("cannot read from");
  bytes.resize(got);
  return bytes;
}

void ComPort::write(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD put = 0;
    if (!WriteFile(port(), bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &put, nullptr))
      fail("cannot write to");
    done += put;
  }
}

HANDLE ComPort::port() const {
  if (handle_ == INVALID_HANDLE_VALUE) throw SerialError(device_ + " is not open");
  return handle_;
}

void ComPort::fail(const char* what) const { win::throwLastError<SerialError>(what, " ", device_); }

}  // namespace platform
