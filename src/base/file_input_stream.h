#pragma once

#include "base/byte_buffer.h"
#include "base/input_stream.h"
#include "platform/handles.h"
#include "platform/wide_string.h"

namespace qx {

/// A file, opened for reading. One that cannot be opened behaves like an empty file.
class MSFileInputStream final : public InputStream {
 public:
  explicit MSFileInputStream(WideString path);

  uint32_t Read(void* buffer, uint32_t size) override;
  bool Seek(uint64_t position) override;
  uint64_t GetSize() override;
  std::string GetName() const override { return ToAnsiPath(m_wstrName); }
  uint64_t GetPosition() const override { return m_nPosition; }

  WideString GetWideName() const { return m_wstrName; }

 private:
  uint32_t ReadFromFile(void* buffer, uint32_t size);

  WideString m_wstrName;
  UniqueHandle m_hFile;
  uint64_t m_nPosition = 0;
  ByteBuffer m_bounce;  // For reads that the kernel would copy slowly.
};

}  // namespace qx
