// TArray: generic helpers over dynamic arrays (std::vector) used by the
// catalogue's conversions. Class-level functions only; never instantiated.
#pragma once

#include <cstddef>
#include <type_traits>
#include <vector>

#include "json/json_class.h"

namespace orva {

class TArray : public TJSONClassConversions {
 public:
  TArray() = delete;

  // A new array whose element I is CallBack(Source[I]), computed in order from
  // the first element.
  template <class T, class F>
  static auto Map(const std::vector<T>& Source, F&& CallBack)
      -> std::vector<std::decay_t<std::invoke_result_t<F&, const T&>>> {
    std::vector<std::decay_t<std::invoke_result_t<F&, const T&>>> result;
    result.reserve(Source.size());
    for (const T& element : Source) result.push_back(CallBack(element));
    return result;
  }

  // Resizes Source to Size elements: those at positions up to Index keep their
  // values, every one after Index becomes DefValue. Index may be -1.
  template <class T>
  static void Fill(std::vector<T>& Source, int Size, const T& DefValue, int Index) {
    const std::size_t size = Size > 0 ? static_cast<std::size_t>(Size) : 0;
    Source.resize(size, DefValue);
    const std::size_t from = Index < 0 ? 0 : static_cast<std::size_t>(Index) + 1;
    for (std::size_t i = from; i < size; ++i) Source[i] = DefValue;
  }
};

}  // namespace orva
