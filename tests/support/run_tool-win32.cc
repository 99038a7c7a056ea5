#include "support/run_tool.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace {

// One argument as the C runtime's start-up splits a command line again:
// quoted when it is empty or holds blanks or quotes, and every run of
// backslashes before a quote, or before the closing quote, doubled.
void append_quoted(std::string* line, const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) {
    *line += argument;
    return;
  }
  *line += '"';
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') backslashes = backslashes * 2 + 1;
    line->append(backslashes, '\\');
    backslashes = 0;
    *line += c;
  }
  line->append(backslashes * 2, '\\');
  *line += '"';
}

struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
};

// Both ends are made inheritable; the parent's own end is then kept back.
Pipe make_pipe(bool parent_reads) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Pipe pipe;
  if (!CreatePipe(&pipe.read, &pipe.write, &inherit, 0)) throw std::runtime_error("CreatePipe failed");
  SetHandleInformation(parent_reads ? pipe.read : pipe.write, HANDLE_FLAG_INHERIT, 0);
  return pipe;
}

struct Reader {
  HANDLE handle;
  std::string bytes;
  std::atomic<size_t> size{0};  // of bytes, for the writer to watch
};

DWORD WINAPI read_all(void* context) {
  Reader* reader = static_cast<Reader*>(context);
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(reader->handle, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    reader->bytes.append(buffer, got);
    reader->size = reader->bytes.size();
  }
  return 0;
}

// The tool may stop reading early; the rest of the input is then dropped.
bool write_bytes(HANDLE handle, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD put = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 65536));
    if (!WriteFile(handle, bytes.data() + done, chunk, &put, nullptr)) return false;
    done += put;
  }
  return true;
}

// Standard input: the first piece, then nothing until the output has
// early_size bytes or the hold is over, then the rest.
struct Writer {
  HANDLE handle;
  const PiecewiseInput* input;
  const Reader* output;
  size_t early_size = 0;  // what the output had when the rest went
};

DWORD WINAPI feed_input(void* context) {
  Writer* writer = static_cast<Writer*>(context);
  const PiecewiseInput& input = *writer->input;
  if (write_bytes(writer->handle, input.first)) {
    const ULONGLONG until = GetTickCount64() + 1000ull * input.hold_seconds;
    while (writer->output->size < input.early_size && GetTickCount64() < until) Sleep(10);
    writer->early_size = writer->output->size;
    write_bytes(writer->handle, input.rest);
  }
  CloseHandle(writer->handle);
  return 0;
}

}  // namespace

PiecewiseRun run_tool_piecewise(const std::vector<std::string>& args, const PiecewiseInput& input,
                                const std::string& directory) {
  std::string command_line;
  append_quoted(&command_line, MBPEEK_BINARY);
  for (const std::string& a : args) {
    command_line += ' ';
    append_quoted(&command_line, a);
  }
  Pipe in = make_pipe(false), out = make_pipe(true), err = make_pipe(true);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.read;
  startup.hStdOutput = out.write;
  startup.hStdError = err.write;
  PROCESS_INFORMATION process{};
  BOOL started = CreateProcessA(MBPEEK_BINARY, &command_line[0], nullptr, nullptr, TRUE, 0,
                                nullptr, directory.empty() ? nullptr : directory.c_str(),
                                &startup, &process);
  // The child holds its own copies now; ours would keep the pipes open.
  CloseHandle(in.read);
  CloseHandle(out.write);
  CloseHandle(err.write);
  if (!started) {
    CloseHandle(in.write);
    CloseHandle(out.read);
    CloseHandle(err.read);
    throw std::runtime_error("CreateProcess failed");
  }
  CloseHandle(process.hThread);

  Reader out_reader{out.read, {}}, err_reader{err.read, {}};
  Writer writer{in.write, &input, &out_reader};
  HANDLE threads[] = {CreateThread(nullptr, 0, feed_input, &writer, 0, nullptr),
                      CreateThread(nullptr, 0, read_all, &err_reader, 0, nullptr)};
  read_all(&out_reader);
  WaitForMultipleObjects(2, threads, TRUE, INFINITE);
  for (HANDLE thread : threads) CloseHandle(thread);
  CloseHandle(out.read);
  CloseHandle(err.read);

  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  // The low byte, as a POSIX parent sees a status: main's -1 reads 255.
  return {out_reader.bytes.substr(0, writer.early_size),
          {out_reader.bytes, err_reader.bytes, static_cast<int>(code & 0xFF)}};
}
