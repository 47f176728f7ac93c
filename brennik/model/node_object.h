// TNodeObject: the common root of the four node object classes (TNet, TCOM, TDev, TChan).
//
// A tree node owns exactly one node object; the node's level decides its class (0 TNet, 1 TCOM,
// 2 TDev, 3 TChan) and code that reaches an object through a node casts by level (ConfigNode's
// net(), com(), dev(), chan()). The classes add no virtual operations: the root only lets a node
// own and destroy any of them.
#pragma once

namespace brennik {

class TNodeObject {
public:
    virtual ~TNodeObject() = default;

protected:
    TNodeObject() = default;
    TNodeObject(const TNodeObject&) = delete;
    TNodeObject& operator=(const TNodeObject&) = delete;
};

} // namespace brennik
