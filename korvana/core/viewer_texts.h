// viewer_texts: the viewer's fixed texts that its logic produces (cp1251; "\r" breaks a line in a
// message, as in every operator prompt of the system).
#pragma once

#include <string>
#include <string_view>

namespace korvana {

// "Korvana v1.31": the application title and main window caption.
std::string programCaption();

// "Ошибка при обращении к SQL-серверу!": the error status text.
std::string sqlServerErrorStatus();
// "Ошибка при обращении к SQL-серверу!" + "\r" + the error text of the database layer: the message
// of every failing tree load, data query, tree command and deletion (error icon, OK).
std::string sqlServerErrorMessage(std::string_view errorText);

// Status texts of the workers.
std::string treeLoadingStatus(); // "Формирование дерева, загрузка данных..."
std::string treeLoadedStatus();  // "Формирование дерева завершено"
std::string dataLoadingStatus(); // "Загрузка данных из БД..."
std::string dataLoadedStatus(); // "Загрузка данных из БД успешно завершена"
std::string filteringStatus();  // "Фильтрация данных ..."
std::string filteredStatus();   // "Фильтрация данных успешно завершена"
std::string refreshingStatus(); // "Обновление данных ..."
std::string refreshedStatus();  // "Обновление данных успешно завершено"

// The administration page's confirmation: "Удалить записи из базы данных?" (question icon, Yes/No).
std::string adminDeleteConfirmation();

// Administration of the index on the viewer's administration page.
std::string indexMissingText(); // "Индекс данных по каналу и времени отсутствует. Добавить?"
std::string indexPresentText(); // "Индекс данных по каналу и времени есть."
std::string indexAddedText(); // "Индекс данных по каналу и времени добавлен."

} // namespace korvana
