// engine::SendMessage: a text message to a named scene object, delivered on the main thread.
//
// This is how the platform SDK's answers reach the component that receives them: the message is
// queued, and at the start of a later frame every component of the active entity with that name
// whose type registers a message method of that name (TypeRegistry::Message) is called with the
// text. A message to nobody is logged as a warning. Callable from any thread while an engine runs.
#pragma once

#include <string>

namespace engine {

// Queues `text` for the method `method` of the object named `objectName`. Returns false (and logs)
// when no engine is running.
bool SendMessage(std::string objectName, std::string method, std::string text);

}  // namespace engine
