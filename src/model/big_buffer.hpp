// Room for a text of megabytes that is about to be written: a request or
// response body. Such room is asked to be backed by huge pages before its
// first byte is written. A page fault costs more than filling the page it
// brings in (several times more on a virtual machine), and a 60 MB body in
// small pages takes 15,000 of them: an upload spent most of its time there.
#pragma once

#include <cstddef>
#include <string>

namespace sorvel {

// Below this, room is reserved as usual.
inline constexpr std::size_t kBigBufferBytes = std::size_t{4} << 20;

// text.reserve(size), with the room asked for huge pages when it is big.
void reserve_big(std::string& text, std::size_t size);

// Room for `more` bytes after what `text` holds, for a text that grows a
// piece at a time: when it must grow and is big, it grows to twice what it
// needs, in huge pages, so a body of unknown length is copied a few times
// only.
void grow_big(std::string& text, std::size_t more);

}  // namespace sorvel
